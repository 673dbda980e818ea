<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>auto_connections</name>
    <message>
        <source>stop connect</source>
        <translation>停止连接</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>connect 4g...
</source>
        <translation>连接4G...
</translation>
    </message>
    <message>
        <source>ping destination address...
</source>
        <translation>正在ping目标地址...
</translation>
    </message>
    <message>
        <source>connect to rtsp server...
</source>
        <translation>连接RTSP服务器...
</translation>
    </message>
    <message>
        <source>get camera type...
</source>
        <translation>获取相机类型...
</translation>
    </message>
    <message>
        <source>device id must be hexadecimal digits...
</source>
        <translation>设备ID必须是十六进制数字...
</translation>
    </message>
</context>
<context>
    <name>connection_page</name>
    <message>
        <source>save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>set</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>recover</source>
        <translation>恢复</translation>
    </message>
</context>
<context>
    <name>could_connect_widget</name>
    <message>
        <source>Input the 4g sky terminal device id number!</source>
        <translation>请输入4G天空端的设备ID号！</translation>
    </message>
    <message>
        <source>id:</source>
        <translation>ID:</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>download_view</name>
    <message>
        <source>download interface</source>
        <translation>下载界面</translation>
    </message>
</context>
<context>
    <name>ip_widget</name>
    <message>
        <source>tcp ip:</source>
        <translation>TCP IP:</translation>
    </message>
    <message>
        <source>tcp port:</source>
        <translation>TCP端口:</translation>
    </message>
    <message>
        <source>rtsp ip:</source>
        <translation>RTSP IP:</translation>
    </message>
</context>
<context>
    <name>realtime_view</name>
    <message>
        <source>superposition</source>
        <translation>叠加</translation>
    </message>
</context>
<context>
    <name>tavrin_widget</name>
    <message>
        <source>auto connect...</source>
        <translation>自动连接...</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>tervane</name>
    <message>
        <source>version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>joystick</source>
        <translation>手柄</translation>
    </message>
    <message>
        <source>tavrin</source>
        <translation>tavrin直连</translation>
    </message>
    <message>
        <source>4G cloud</source>
        <translation>4G云端</translation>
    </message>
    <message>
        <source>IP Config</source>
        <translation>IP配置</translation>
    </message>
    <message>
        <source>Upload Config</source>
        <translation>上传配置</translation>
    </message>
</context>
<context>
    <name>tervaneClass</name>
    <message>
        <source>RUV</source>
        <translation>RUV</translation>
    </message>
    <message>
        <source>language(&amp;L)</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>english</source>
        <translation>英文</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>中文</translation>
    </message>
</context>
<context>
    <name>adjustable_view</name>
    <message>
        <source>x position loop Kp</source>
        <translation>x 位置环 Kp</translation>
    </message>
    <message>
        <source>x speed loop Kp</source>
        <translation>x 速度环 Kp</translation>
    </message>
    <message>
        <source>x speed loop Ki</source>
        <translation>x 速度环 Ki</translation>
    </message>
    <message>
        <source>x speed loop Kd</source>
        <translation>x 速度环 Kd</translation>
    </message>
    <message>
        <source>x electric loop Kp</source>
        <translation>x 电流环 Kp</translation>
    </message>
    <message>
        <source>x electric loop Ki</source>
        <translation>x 电流环 Ki</translation>
    </message>
    <message>
        <source>y position loop Kp</source>
        <translation>y 位置环 Kp</translation>
    </message>
    <message>
        <source>y speed loop Kp</source>
        <translation>y 速度环 Kp</translation>
    </message>
    <message>
        <source>y speed loop Ki</source>
        <translation>y 速度环 Ki</translation>
    </message>
    <message>
        <source>y speed loop Kd</source>
        <translation>y 速度环 Kd</translation>
    </message>
    <message>
        <source>y electric loop Kp</source>
        <translation>y 电流环 Kp</translation>
    </message>
    <message>
        <source>y electric loop Ki</source>
        <translation>y 电流环 Ki</translation>
    </message>
    <message>
        <source>z position loop Kp</source>
        <translation>z 位置环 Kp</translation>
    </message>
    <message>
        <source>z speed loop Kp</source>
        <translation>z 速度环 Kp</translation>
    </message>
    <message>
        <source>z speed loop Ki</source>
        <translation>z 速度环 Ki</translation>
    </message>
    <message>
        <source>z speed loop Kd</source>
        <translation>z 速度环 Kd</translation>
    </message>
    <message>
        <source>z electric loop Kp</source>
        <translation>z 电流环 Kp</translation>
    </message>
    <message>
        <source>z electric loop Ki</source>
        <translation>z 电流环 Ki</translation>
    </message>
    <message>
        <source>commit</source>
        <translation>提交</translation>
    </message>
    <message>
        <source>x upper limit [10,40]</source>
        <translation>x 上限位 [10,40]</translation>
    </message>
    <message>
        <source>x lower limit [-10,-40]</source>
        <translation>x 下限位 [-10,-40]</translation>
    </message>
    <message>
        <source>z upper limit [10,150]</source>
        <translation>z 上限位 [10,150]</translation>
    </message>
    <message>
        <source>z lower limit [-10,-150]</source>
        <translation>z 下限位 [-10,-150]</translation>
    </message>
</context>
<context>
    <name>attr_B4700</name>
    <message>
        <source>shoot mode:</source>
        <translation>拍摄模式：</translation>
    </message>
    <message>
        <source>shutter speed:</source>
        <translation>快门速度：</translation>
    </message>
    <message>
        <source>aperture:</source>
        <translation>光圈：</translation>
    </message>
    <message>
        <source>iso:</source>
        <translation>感光度：</translation>
    </message>
    <message>
        <source>exposure compensation:</source>
        <translation>曝光补偿：</translation>
    </message>
    <message>
        <source>intelligent auto</source>
        <translation>智能自动</translation>
    </message>
    <message>
        <source>superior auto</source>
        <translation>增强自动</translation>
    </message>
    <message>
        <source>program auto</source>
        <translation>程序自动</translation>
    </message>
    <message>
        <source>aperture priority</source>
        <translation>光圈优先</translation>
    </message>
    <message>
        <source>shutter priority</source>
        <translation>快门优先</translation>
    </message>
    <message>
        <source>manual</source>
        <translation>手动</translation>
    </message>
</context>
<context>
    <name>attr_window</name>
    <message>
        <source>laser</source>
        <translation>激光</translation>
    </message>
    <message>
        <source>manual color</source>
        <translation>手动彩色</translation>
    </message>
    <message>
        <source>manual black</source>
        <translation>手动黑白</translation>
    </message>
    <message>
        <source>auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>demist:</source>
        <translation>去雾：</translation>
    </message>
    <message>
        <source>dayNight mode:</source>
        <translation>日夜模式：</translation>
    </message>
    <message>
        <source>exposure mode:</source>
        <translation>曝光模式：</translation>
    </message>
    <message>
        <source>white balance mode:</source>
        <translation>白平衡模式：</translation>
    </message>
    <message>
        <source>close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>open</source>
        <translation>开启</translation>
    </message>
    <message>
        <source>color</source>
        <translation>彩色</translation>
    </message>
    <message>
        <source>black and white</source>
        <translation>黑白</translation>
    </message>
    <message>
        <source>manual</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>aperture-priority</source>
        <translation>光圈优先</translation>
    </message>
    <message>
        <source>Gain priority</source>
        <translation>增益优先</translation>
    </message>
    <message>
        <source>shutter priority</source>
        <translation>快门优先</translation>
    </message>
    <message>
        <source>indoor</source>
        <translation>室内</translation>
    </message>
    <message>
        <source>outdoor</source>
        <translation>室外</translation>
    </message>
    <message>
        <source>tail after</source>
        <translation>自动跟踪</translation>
    </message>
    <message>
        <source>sodium lamp</source>
        <translation>钠灯</translation>
    </message>
    <message>
        <source>natural light</source>
        <translation>自然光</translation>
    </message>
    <message>
        <source>street lamp</source>
        <translation>路灯</translation>
    </message>
</context>
<context>
    <name>settings_B4700</name>
    <message>
        <source>image size:</source>
        <translation>图像尺寸：</translation>
    </message>
    <message>
        <source>image quality:</source>
        <translation>图像质量：</translation>
    </message>
    <message>
        <source>sd status:</source>
        <translation>SD卡状态：</translation>
    </message>
    <message>
        <source>sd format:</source>
        <translation>SD卡格式化：</translation>
    </message>
    <message>
        <source>L</source>
        <translation>大</translation>
    </message>
    <message>
        <source>M</source>
        <translation>中</translation>
    </message>
    <message>
        <source>S</source>
        <translation>小</translation>
    </message>
    <message>
        <source>STD</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>FINE</source>
        <translation>精细</translation>
    </message>
</context>
<context>
    <name>tab_b4700</name>
    <message>
        <source>camera attributes</source>
        <translation>相机属性</translation>
    </message>
    <message>
        <source>camera settings</source>
        <translation>相机设置</translation>
    </message>
</context>
<context>
    <name>tab_pellam</name>
    <message>
        <source>camera attributes</source>
        <translation>相机属性</translation>
    </message>
</context>
<context>
    <name>JoystickConfig</name>
    <message>
        <source>Dialog</source>
        <translation>手柄按键设置</translation>
    </message>
    <message>
        <source>controlname</source>
        <translation>手柄名称</translation>
    </message>
    <message>
        <source>name</source>
        <translation>按键名称</translation>
    </message>
    <message>
        <source>function</source>
        <translation>功能</translation>
    </message>
    <message>
        <source>write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>cancle</source>
        <translation>取消</translation>
    </message>
</context>
</TS>
